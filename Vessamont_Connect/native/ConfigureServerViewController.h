#pragma once
// Help on the address and the user number of the set-up steps; no behaviour of its own.
#include "Vessamont_Connect/native/SetupHelpSheet.h"

namespace vessamont {

class ConfigureServerViewController : public SetupHelpSheet {
public:
    ConfigureServerViewController();
};

} // namespace vessamont
