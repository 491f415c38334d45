// solvane-devstack: the account service, DNS-over-HTTPS and CDN edges on loopback, for the demo, the
// integration tests and the benchmarks.
#include "devstack/devstack.h"

#include <filesystem>
#include <iostream>

// The exit status tells the cases apart: 2 for rejected options, 1 for a failure while resetting,
// starting or running, 0 for a normal end.
int main(int argc, char** argv) {
    using namespace solvane::devstack;
    DevstackOptions options;
    try {
        options = DevstackOptions::parse(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }
    try {
        // The reset comes before the Devstack is built and empties the folder without removing the
        // folder itself.
        if (options.reset && std::filesystem::exists(options.stateDir)) {
            for (const auto& entry : std::filesystem::directory_iterator(options.stateDir))
                std::filesystem::remove_all(entry.path());
        }
        Devstack devstack(std::move(options));
        devstack.start();
        // Printed once start has returned, and flushed by endl so that a waiting process sees it
        // before run is entered.
        std::cout << devstack.readyLine() << std::endl;
        devstack.run();
        std::cout << "solvane-devstack stopped" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "solvane-devstack: " << e.what() << std::endl;
        return 1;
    }
}
