/*
 * Connects the command line to the VERS V3 readers and writers. Each function opens the object's
 * zip itself, calls one library routine (content reading, verification, schema validation or
 * extraction), prints the result as TAB-separated lines on the context's streams and returns an
 * exit status. List, verify and validate catch exceptions thrown while reading and report them for
 * that one file, so a caller can go on to its next file; extract has no handler of its own. Verify
 * and extract pass the context's stop request down as a callback, so a long run can end early with
 * the interrupted status.
 */
#include "cli/v3_commands.h"

#include <optional>

#include "cli/command.h"
#include "cli/fields.h"
#include "cli/stream_log.h"
#include "packaging/v3_extraction.h"
#include "vers/v3_object.h"
#include "vers/v3_validation.h"
#include "vers/v3_verify.h"

namespace vel::cli {

// Any exception from the V3 reader is taken as "not V3". The caller then uses its own handling,
// which reports a read problem in that command's own format.
bool isV3Object(const std::string& path) {
    try {
        return vers::isVersV3File(path);
    } catch (const std::exception&) {
        return false;
    }
}

int listV3Object(const std::string& path, CliContext& context) {
    try {
        const vers::V3Zip zip(path);
        const vers::V3Content content = vers::readV3Content(zip);
        // The pieces are counted in a first pass because the summary line that carries the total
        // is printed before any object line.
        std::size_t pieces = 0;
        for (const vers::V3InformationObject& o : content.objects) {
            pieces += o.pieces.size();
        }
        context.out << field(path) << "\tkind=vers-v3\tfolder=" << field(zip.topFolder())
                    << "\thash=" << field(content.hashAlgorithm)
                    << "\tobjects=" << content.objects.size() << "\tpieces=" << pieces
                    << "\tfiles=" << content.contentFiles << '\n';
        int status = kExitSuccess;
        std::size_t number = 0;
        // Objects are numbered from 1 in the order the content lists them, and the running counter
        // numbers them across the whole object.
        for (const vers::V3InformationObject& o : content.objects) {
            context.out << "\tobject=" << ++number << "\ttype=" << field(o.type)
                        << "\tdepth=" << o.depth << '\n';
            for (const vers::V3MetadataPackage& m : o.packages) {
                context.out << "\tmetadata\tschema=" << field(m.schema)
                            << "\tsyntax=" << field(m.syntax) << '\n';
            }
            for (const vers::V3Piece& p : o.pieces) {
                context.out << "\tpiece=" << field(p.label) << '\n';
                for (const vers::V3ContentFile& f : p.files) {
                    context.out << "\tfile=" << field(f.path);
                    // A listed file counts as present only when the zip holds an entry of that
                    // path that is not a folder. Otherwise the line says "missing" and the exit
                    // status becomes 1, but the listing goes on to the end.
                    const vers::V3Entry* e = zip.find(f.path);
                    if (e && !e->folder) {
                        context.out << "\tsize=" << e->size;
                    } else {
                        context.out << "\tmissing";
                        status = kExitFailure;
                    }
                    // This prints the object's hash algorithm name, the same on every file line,
                    // not a digest of the file.
                    context.out << "\thash=" << field(content.hashAlgorithm) << '\n';
                }
            }
        }
        return status;
    } catch (const std::exception& e) {
        // Lines printed before the exception stay on standard output, and only the reason goes to
        // standard error.
        context.err << field(path) << ": " << field(e.what()) << '\n';
        return kExitFailure;
    }
}

int verifyV3Object(const std::string& path, CliContext& context) {
    vers::V3Verification result;
    try {
        const vers::V3Zip zip(path);
        result = vers::verifyV3(zip, [&context] { return context.stopRequested(); });
    } catch (const std::exception& e) {
        // A "-" stands in the file column when the whole object could not be read or verified.
        context.out << field(path) << "\t-\tFAILED\t" << field(e.what()) << '\n';
        return kExitFailure;
    }
    for (const vers::V3FileResult& f : result.files) {
        // The last column of an OK file names the hash algorithm used, and for a FAILED file it
        // holds that file's problem.
        context.out << field(path) << '\t' << field(f.path) << '\t' << (f.ok ? "OK" : "FAILED")
                    << '\t' << field(f.ok ? result.hashAlgorithm : f.problem) << '\n';
    }
    for (const vers::V3SignatureResult& s : result.signatures) {
        context.out << field(path) << "\tsignature=" << field(s.file)
                    << "\tsigns=" << field(s.signs) << "\talgorithm=" << field(s.algorithm)
                    << "\tsubject=" << field(s.subject) << '\t' << (s.valid ? "valid" : "invalid");
        if (!s.valid) {
            context.out << "\tproblem=" << field(s.problem);
        }
        context.out << '\n';
    }
    for (const std::string& problem : result.problems) {
        context.out << field(path) << "\t-\tFAILED\t" << field(problem) << '\n';
    }
    // The note is printed whenever verification returned, even after a stop or a failure.
    context.out << field(path)
                << "\tnote=signatures checked against the certificates the object carries; "
                   "certificate trust (chains, revocation) is not checked\n";
    // A stop is checked before result.ok(), so an interrupted run reports the interrupted status
    // rather than failure.
    if (result.stopped) {
        return kExitInterrupted;
    }
    return result.ok() ? kExitSuccess : kExitFailure;
}

int validateV3Object(const std::string& path, CliContext& context) {
    std::vector<std::string> problems;
    try {
        // The schemas are loaded from the program folder before the zip is opened. A missing
        // schema and an unreadable zip both give an "unchecked" line with errors=0, and the reason
        // goes to standard error.
        const vers::V3Schemas schemas(context.programFolder());
        const vers::V3Zip zip(path);
        problems = vers::validateV3(zip, schemas);
    } catch (const std::exception& e) {
        context.err << field(path) << ": could not check: " << field(e.what()) << '\n';
        context.out << field(path) << "\tunchecked\tschema=vers3\terrors=0\n";
        return kExitFailure;
    }
    for (const std::string& p : problems) {
        context.out << field(path) << ": " << field(p) << '\n';
    }
    // Here errors= is the number of problem lines printed just above.
    context.out << field(path) << '\t' << (problems.empty() ? "valid" : "invalid")
                << "\tschema=vers3\terrors=" << problems.size() << '\n';
    return problems.empty() ? kExitSuccess : kExitFailure;
}

int extractV3Object(const std::string& path, const std::filesystem::path& destination,
                    const std::vector<std::string>& wanted, CliContext& context) {
    // Log lines from the extraction are printed on standard output as they arrive.
    StreamLog log(context.out);
    const packaging::V3ExtractSummary summary = packaging::extractV3Object(
        path, destination, wanted, log, {path}, [&context] { return context.stopRequested(); });
    // A refusal is checked first and returns the usage status, not failure, before any stop or
    // failed count is looked at.
    if (summary.refused) {
        context.err << summary.refusal << '\n';
        return kExitUsage;
    }
    if (summary.stopped) {
        return kExitInterrupted;
    }
    // Any file that failed makes the whole extraction exit with status 1.
    return summary.failed > 0 ? kExitFailure : kExitSuccess;
}

}  // namespace vel::cli
