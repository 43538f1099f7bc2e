/*
 * Supplies the shared help sheet with one fixed text on addressing; by its rule, user number 7
 * gives the connection the address 172.27.7.25.
 */
#include "Vessamont_Connect/native/ConfigureServerViewController.h"

namespace vessamont {

ConfigureServerViewController::ConfigureServerViewController()
    : SetupHelpSheet("Your Vessamont and this computer talk over a direct link. With a user number n "
                     "(1 to 255) the connection gets the fixed address 172.27.n.25; give each computer "
                     "on the link its own number. With a fixed address, type the whole address the "
                     "connection is to have, four numbers separated by dots.") {}

} // namespace vessamont
