// veo3: a package or a folder of files written as a signed VERS V3 object.
#include <optional>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/editor_host.h"
#include "cli/fields.h"
#include "engine/secrets.h"
#include "engine/text_util.h"
#include "packaging/v3_export.h"
#include "platform/file_identity.h"
#include "vers/v3_writer.h"

namespace fs = std::filesystem;

namespace vel::cli {

namespace {

// One --sign key and at most one source for its password. parseVeo3 makes passwordFile and ask
// exclusive, and a key with neither falls back to the environment or an empty password.
struct KeyOption {
    fs::path file;
    std::optional<std::string> passwordFile;
    bool ask = false;
};

// Exactly one of package and folder is set after parsing. The output is always set and ends in
// .veo.zip, and there is at least one key.
struct Veo3Options {
    std::optional<std::string> package;
    std::optional<fs::path> folder;
    std::optional<fs::path> output;
    std::vector<KeyOption> keys;
    PasswordOptions password;
    vers::V3HashAlgorithm hash = vers::V3HashAlgorithm::Sha512;
    std::string eventDescription;
    std::vector<std::pair<std::string, std::string>> metadata;
};

// Options are read strictly in order because a key password option binds to the most recent
// --sign. The checks that need the whole command line come after the loop.
Veo3Options parseVeo3(const std::vector<std::string>& args) {
    Veo3Options options;
    ArgumentReader reader(args);
    std::vector<std::string> positional;
    while (!reader.done()) {
        if (!reader.atOption()) {
            positional.push_back(reader.next());
            continue;
        }
        const std::string option = reader.next();
        // After "--", every argument is taken as positional, even one that starts with a dash.
        if (option == "--") {
            reader.endOfOptions();
        } else if (option == "-o" || option == "--output") {
            options.output = reader.valueOf(option);
        } else if (option == "--from-dir") {
            options.folder = reader.valueOf(option);
        } else if (option == "--sign") {
            // Each --sign adds a new key with no password option yet, so a later key password
            // option attaches to this one.
            options.keys.push_back({reader.valueOf(option), std::nullopt, false});
        } else if (option == "--key-password-file" || option == "--ask-key-password") {
            // For example, "--key-password-file p --sign k" is refused, because no key exists yet
            // when the password option is read.
            if (options.keys.empty()) {
                throw UsageError(option + " follows the --sign KEY it is for.");
            }
            KeyOption& key = options.keys.back();
            if (key.passwordFile || key.ask) {
                throw UsageError("A key takes one password option: " + key.file.string());
            }
            if (option == "--ask-key-password") {
                key.ask = true;
            } else {
                key.passwordFile = reader.valueOf(option);
            }
        } else if (option == "--hash") {
            // The hash name is lowercased first, so "SHA-256" and "Sha512" are both accepted.
            const std::string value = engine::toLower(reader.valueOf(option));
            if (value == "sha256" || value == "sha-256") {
                options.hash = vers::V3HashAlgorithm::Sha256;
            } else if (value == "sha512" || value == "sha-512") {
                options.hash = vers::V3HashAlgorithm::Sha512;
            } else {
                throw UsageError("--hash takes sha256 or sha512.");
            }
        } else if (option == "--history-event") {
            options.eventDescription = reader.valueOf(option);
        } else if (option == "--meta") {
            const std::string pair = reader.valueOf(option);
            const std::size_t equals = pair.find('=');
            // The split is at the first '=', and only the name is trimmed and must be non-empty.
            // For example, "--meta Title=A=B" gives the name "Title" and the value "A=B"; "--meta
            // Title=" gives an empty value.
            if (equals == std::string::npos || engine::trim(pair.substr(0, equals)).empty()) {
                throw UsageError("--meta takes NAME=VALUE.");
            }
            options.metadata.emplace_back(engine::trim(pair.substr(0, equals)),
                                          pair.substr(equals + 1));
        } else if (!readPasswordOption(reader, option, options.password)) {
            throw UsageError("Unknown option " + option);
        }
    }
    // With --from-dir no positional argument is allowed; without it, exactly one is required.
    if (options.folder ? !positional.empty() : positional.size() != 1) {
        throw UsageError("Expected one PACKAGE, or --from-dir DIR.");
    }
    if (!positional.empty()) {
        options.package = positional.front();
    }
    if (!options.output) {
        throw UsageError("Expected -o NAME.veo.zip.");
    }
    if (options.keys.empty()) {
        throw UsageError("Expected at least one --sign KEY.p12.");
    }
    // A package password has nothing to open in a plain folder, so giving one there is a usage
    // error rather than being ignored.
    if (options.folder && options.password.given()) {
        throw UsageError("A password opens protected files of a package, not of a folder.");
    }
    // The object's folder is named after the file, and the office's tools know it by the name.
    if (!engine::toLower(options.output->filename().string()).ends_with(".veo.zip")) {
        *options.output += ".veo.zip";
    }
    return options;
}

// The password source is chosen in a fixed order: the key's file, then the terminal prompt, then
// VELMORA_KEY_PASSWORD, then an empty string.
std::string keyPassword(const KeyOption& key, CliContext& context) {
    if (key.passwordFile) {
        PasswordOptions options;
        options.passwordFile = key.passwordFile;
        // If the file yields nothing, the result is an empty password rather than an error.
        return obtainPassword(options, PasswordUse::Open, context).value_or("");
    }
    if (key.ask) {
        const std::string prompt = "Password for " + key.file.string() + ": ";
        // askPassword is unset when no prompt is available, which turns --ask-key-password into a
        // usage error.
        auto answer = context.askPassword ? context.askPassword(prompt) : std::nullopt;
        if (!answer) {
            throw UsageError("--ask-key-password needs a terminal.");
        }
        return *answer;
    }
    // The environment variable is consulted only for keys with no option of their own, so one
    // variable can serve every such key.
    if (context.environment) {
        if (auto value = context.environment("VELMORA_KEY_PASSWORD")) {
            return *value;
        }
    }
    return {};
}

class Veo3Command : public Command {
  public:
    std::string_view name() const override { return "veo3"; }
    std::string_view summary() const override {
        return "write a package or a folder as a signed VERS V3 object";
    }
    std::string help() const override {
        return "Usage: velpack-cli veo3 PACKAGE -o NAME.veo.zip --sign KEY.p12 [key password "
               "option]\n"
               "         [--sign KEY2.p12 [key password option]]... [password option]\n"
               "         [--hash sha256|sha512] [--history-event TEXT] [--meta NAME=VALUE]...\n"
               "       velpack-cli veo3 --from-dir DIR --meta Title=... -o NAME.veo.zip --sign "
               "KEY.p12 ...\n"
               "Writes a VERS V3 object: one Record information object whose AGLS metadata\n"
               "comes from the package metadata (Title, Creator, Date, Subject, Description,\n"
               "Identifier, Rights and Publisher as their terms, any other name kept as it is\n"
               "under the object's own terms) and the --meta pairs, which replace values of\n"
               "the same name. Title, Creator and Date are required; an Identifier is made up\n"
               "when there is none. One information piece per included file (compressed and\n"
               "protected files decoded first) or per file below DIR (links are refused); the\n"
               "readme; a history with a Created event (TEXT, or where the object came from);\n"
               "and a content and a history signature per key (RSA, SHA-512 by default).\n"
               "A file of no long-term format that the record office accepts is written, with\n"
               "a warning: the office's checker fails its piece.\n"
               "\".veo.zip\" is added to NAME when it lacks it. The object is written under a\n"
               "scratch name beside NAME and put in place only when whole; it is never one of\n"
               "the command's inputs. Prints the object's path.\n"
               "Key password options, after the --sign they are for:\n"
               "  --key-password-file FILE   use the first line of FILE\n"
               "  --ask-key-password         ask on the terminal without echo\n"
               "  VELMORA_KEY_PASSWORD       environment variable, for keys without an option\n"
               "A key without any opens with an empty password.\n"
               "The password option opens the package's protected files.\n" +
               std::string(kPasswordHelp);
    }

    // Work runs in this order: parse, refuse any output that is also an input, list the folder,
    // load every key, then export. A bad key stops the run before anything is written, and the
    // object's path is printed only after a successful export.
    int run(const std::vector<std::string>& args, CliContext& context) override {
        const Veo3Options options = parseVeo3(args);
        const fs::path target = *options.output;
        std::vector<fs::path> inputs;
        if (options.package) {
            inputs.emplace_back(*options.package);
        }
        // Key files and their password files count as inputs too, so the object can never be
        // written over one of them.
        for (const KeyOption& key : options.keys) {
            inputs.push_back(key.file);
            if (key.passwordFile) {
                inputs.emplace_back(*key.passwordFile);
            }
        }
        if (options.password.passwordFile) {
            inputs.emplace_back(*options.password.passwordFile);
        }
        for (const fs::path& input : inputs) {
            refuseWritingOverInputs({target}, {input});
        }
        std::vector<packaging::FolderFile> files;
        if (options.folder) {
            try {
                files = packaging::listFolderForV3(*options.folder);
            } catch (const engine::VelError& e) {
                context.err << e.what() << '\n';
                return kExitFailure;
            }
            // The folder's files are collected into a FileIdentitySet and the target is tested
            // against it, because the check above covered only the inputs named on the command
            // line.
            platform::FileIdentitySet folderInputs;
            for (const packaging::FolderFile& file : files) {
                folderInputs.add(file.path);
            }
            if (folderInputs.contains(target)) {
                throw RefusedError("Refusing to write " + target.string() +
                                   ": it is one of the files of " + options.folder->string() + ".");
            }
        }

        // Every key is loaded before the export begins, so a wrong password is reported without
        // any output being started.
        std::vector<vers::V3SigningKey> keys;
        try {
            for (const KeyOption& key : options.keys) {
                std::string password = keyPassword(key, context);
                // The guard is declared right after the password is obtained, so it covers that
                // string while the key loads.
                const engine::SecretGuard hold(password);
                keys.push_back(vers::V3SigningKey::load(key.file, password));
            }
        } catch (const UsageError&) {
            throw;
        } catch (const engine::VelError& e) {
            context.err << e.what() << '\n';
            return kExitFailure;
        }

        packaging::V3ExportOptions exportOptions;
        exportOptions.metadata = options.metadata;
        exportOptions.hash = options.hash;
        exportOptions.eventDescription = options.eventDescription;
        // Only a pointer to the keys is stored; the vector is a local of run and outlives both
        // export calls below.
        exportOptions.keys = &keys;
        // Export notices, such as a file in a format the office does not accept, go to standard
        // error with a "warning: " prefix and do not stop the export.
        exportOptions.notice = [&context](const std::string& text) {
            context.err << "warning: " << field(text) << '\n';
        };
        // Interrupt watching starts before the export, so the stop callback passed down can report
        // a cancel.
        context.watchInterrupts();
        const auto stop = [&context] { return context.stopRequested(); };
        try {
            if (options.folder) {
                packaging::exportFolderAsV3(*options.folder, files, target, exportOptions, stop);
            } else {
                auto host = makeEditorHost(context);
                // A failed open exits with the interrupted status if a stop was requested
                // meanwhile, and with failure otherwise.
                if (!host->open(*options.package, context)) {
                    return context.stopRequested() ? kExitInterrupted : kExitFailure;
                }
                std::string password;
                const engine::SecretGuard hold(password);
                // A password is asked for only when one was given or the package holds protected
                // files, so an unprotected package never prompts.
                if (options.password.given() ||
                    packaging::packageHasProtectedFiles(host->session())) {
                    password =
                        obtainPassword(options.password, PasswordUse::Open, context).value_or("");
                }
                packaging::exportPackageAsV3(host->session(), password, target, exportOptions,
                                             stop);
            }
        } catch (const engine::SilentStop&) {
            // A stop reaching the export arrives as SilentStop and gives the interrupted status
            // with this one message.
            context.err << "*** V3 object not written - user requested cancel\n";
            return kExitInterrupted;
        } catch (const UsageError&) {
            throw;
        } catch (const engine::VelError& e) {
            // The message names the target, so a script can tell which object was not written.
            context.err << field(target.string()) << ": not written: " << e.what() << '\n';
            return kExitFailure;
        }
        // The path is printed only after the export has returned without throwing.
        context.out << field(target.string()) << '\n';
        return kExitSuccess;
    }
};

}  // namespace

// The veo3 command is only reachable through this factory, because the class sits in an unnamed
// namespace.
std::unique_ptr<Command> makeVeo3Command() {
    return std::make_unique<Veo3Command>();
}

}  // namespace vel::cli
