// solvane-rulec SOURCE.txt OUTPUT.srs: compiles a readable rule list into the binary rule-set form.
#include "common/rule_set_format.h"

#include <fstream>
#include <iostream>
#include <sstream>

// Exits with 2 for wrong arguments, 1 for a failed read, rule or write, and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: solvane-rulec SOURCE.txt OUTPUT.srs\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "solvane-rulec: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        // Parsing and encoding finish before the output is opened and truncated, so a bad rule
        // leaves an existing output file as it was.
        const auto bytes = solvane::ruleset::encode(solvane::ruleset::parseSource(text.str()));
        std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing here brings out write errors that the stream's destructor would swallow; a
        // failed open also ends up here.
        if (!out.flush()) {
            std::cerr << "solvane-rulec: cannot write " << argv[2] << '\n';
            return 1;
        }
    } catch (const solvane::ruleset::FormatError& e) {
        std::cerr << argv[1] << ": " << e.what() << '\n';
        return 1;
    }
    return 0;
}
