// The mail program's configuration block, in its initialised data where
// the setup program and the program itself find and rewrite it.
#include "mail/configuration.h"

[[gnu::used]] constinit mail::ConfigurationBlock mail::TheConfigurationBlock =
    mail::ShippedConfigurationBlock("/QX7800/");
