// The main program's catalogue texts (resources/stvmark.txt) installed as the program's catalogue.
#pragma once

namespace stvtest {

// Builds the catalogue from the source tree's text file on first use and
// installs it for the rest of the process.
void install_ui_catalogue();

}  // namespace stvtest
