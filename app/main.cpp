#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::Options options;
    std::string error;
    if (!app::ParseOptions(args, options, error)) {
        std::fprintf(stderr, "lumo5: %s\n%s\n", error.c_str(), app::UsageLine().c_str());
        return 2;
    }
    if (!options.notice.empty()) std::fprintf(stderr, "lumo5: %s\n", options.notice.c_str());
    if (options.help) {
        std::fputs(app::HelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::puts("lumo5 (Telvora: Lumo 5) " LUMO5_VERSION);
        return 0;
    }
    return app::Run(options);
}
