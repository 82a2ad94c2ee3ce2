// The setup program's own ConfigurationBlock (shipped with an empty data
// directory) and the product word its BlockId supplies.
#pragma once

#include <string>

namespace setup {

// BlockId of the setup program's block: the word in its titles and in the
// names of the files it handles.
std::string ProductWord();

}  // namespace setup
