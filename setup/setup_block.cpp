// The setup program's embedded ConfigurationBlock: the copy it stores into
// the mail program's executable, carrying the data directory just chosen.
#include "setup/setup_block.h"

#include "mail/configuration.h"

[[gnu::used]] constinit mail::ConfigurationBlock mail::TheConfigurationBlock =
    mail::ShippedConfigurationBlock("");

namespace setup {

std::string ProductWord() { return mail::TheConfigurationBlock.BlockId.str(); }

}  // namespace setup
