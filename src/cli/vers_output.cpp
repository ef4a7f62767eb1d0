/*
 * Prints what is known about a VERS V2 object made by other tools as tab-separated lines, with
 * every free-text value passed through field(). There are two printers: one for the object and its
 * documents, and one for its signature checks. refuseVersV2 lets commands that work on definitions
 * turn such a file away before they touch it.
 */
#include "cli/vers_output.h"

#include "cli/fields.h"

namespace vel::cli {

void printV2Listing(std::ostream& out, const std::filesystem::path& path,
                    const vers::V2Object& object) {
    out << field(path.string()) << "\tkind=vers-v2\tobject=" << field(object.objectType)
        << "\trevisions=" << object.revisions << "\tfiles=" << object.documents.size() << '\n';
    for (const vers::V2Document& d : object.documents) {
        out << '\t' << field(d.name) << "\trevision=" << d.revision << "\tsize=" << d.size;
        if (!d.pointsTo.empty()) {
            // A pointer that was not resolved gets a bare "unresolved" flag after its target; a
            // resolved one gets nothing more.
            out << "\tpointer=" << field(d.pointsTo) << (d.resolved ? "" : "\tunresolved");
        }
        if (d.nestedObject) {
            out << "\tholds=veo";
        }
        if (!d.problem.empty()) {
            out << "\tdamaged=" << field(d.problem);
        }
        out << '\n';
    }
}

bool printV2Signatures(std::ostream& out, const std::filesystem::path& path,
                       const vers::V2Object& object) {
    // This starts false when there are no signatures, so an unsigned object never counts as all
    // valid. Otherwise it is ANDed with each check, so one invalid signature makes it false.
    bool allValid = !object.signatures.empty();
    for (const vers::SignatureCheck& s : object.signatures) {
        out << field(path.string()) << '\t'
            << (s.kind == vers::SignatureKind::Lock ? "lock-signature=" : "signature=")
            << field(s.label) << "\trevision=" << s.revision << "\talgorithm=" << field(s.algorithm)
            << "\tsubject=" << field(s.subject) << '\t' << (s.valid ? "valid" : "invalid");
        if (!s.valid) {
            out << "\tproblem=" << field(s.problem);
        }
        out << '\n';
        allValid = allValid && s.valid;
    }
    if (object.signatures.empty()) {
        out << field(path.string())
            << "\tsignatures=0\tinvalid\tproblem=the object is not signed\n";
    }
    // This note is printed on every call, after the signature lines or the unsigned line.
    out << field(path.string())
        << "\tnote=signatures checked against the certificates the object carries; "
           "certificate trust (chains, revocation) is not checked\n";
    return allValid;
}

bool refuseVersV2(const std::string& path, const char* action, CliContext& context) {
    bool v2 = false;
    try {
        // An exception here does not refuse the file: the command goes on and its own open reports
        // the fault.
        v2 = vers::isVersV2File(path);
    } catch (const std::exception&) {
        return false;  // the command's own open says why it cannot read the file
    }
    if (v2) {
        context.err << field(path) << ": a VERS V2 object made by other tools cannot be used to "
                    << action
                    << ": its documents are not entries of a definition (use 'velpack-cli "
                       "extract' or 'list').\n";
    }
    return v2;
}

}  // namespace vel::cli
