// quorvel-cli's commands: each verb's action over the per-file loop. The
// verbs' own work is in listing, checking, applying, timeline_output and render.
#include "cli/commands.h"

#include <functional>
#include <string>

#include "cli/applying.h"
#include "cli/checking.h"
#include "cli/cli.h"
#include "cli/inputs.h"
#include "cli/listing.h"
#include "cli/render.h"
#include "cli/timeline_output.h"

namespace quorvel::cli {

int run_command(const Request& request, std::ostream& out, std::ostream& err) {
    using Action = std::function<void(const std::string&, Scope&)>;
    Action action;
    switch (request.verb) {
        case Verb::SEQUENCES:
            action = [&](const std::string& file, Scope&) { print_sequences(file, request, out); };
            break;
        case Verb::TRACKS:
            action = [&](const std::string& file, Scope& scope) {
                print_tracks(file, request, scope, out);
            };
            break;
        case Verb::PREVIEW:
            action = [&](const std::string& file, Scope& scope) {
                print_preview(file, request, scope, out);
            };
            break;
        case Verb::CHECK:
            action = [&](const std::string& file, Scope& scope) {
                print_coverage(file, request, scope, out);
            };
            break;
        case Verb::APPLY:
            action = [&](const std::string& file, Scope& scope) {
                apply_to(file, request, scope, out, err);
            };
            break;
        case Verb::NOTES:
            action = [&](const std::string& file, Scope& scope) {
                print_timeline(file, request, scope, out);
            };
            break;
        case Verb::PICTURE:
            action = [&](const std::string& file, Scope& scope) {
                write_picture(file, request, scope, out);
            };
            break;
        case Verb::RENDER:
            action = [&](const std::string& file, Scope& scope) {
                render_song(file, request, song_source(file, request, scope), out, err);
            };
            break;
        case Verb::HELP:
        case Verb::VERSION:
            return EXIT_OK;  // run() answers these without a file
    }
    return for_each_file(request.files, err, action);
}

}  // namespace quorvel::cli
