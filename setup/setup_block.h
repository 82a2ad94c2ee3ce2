// The setup program's own ConfigurationBlock (shipped with an empty data
// directory) and the product word its BlockId supplies.
#pragma once

#include <string>
#include <string_view>

namespace setup {

// The setup program's own name, "QXCONFIG.EXE" without its extension.
constexpr std::string_view kSetupProgramName = "QXCONFIG";

// BlockId of the setup program's block: the word in its titles and in the
// names of the files it handles.
std::string ProductWord();

}  // namespace setup
