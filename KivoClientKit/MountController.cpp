/*
 * Fills the const version field in the initializer list, its only chance.
 */
#include "KivoClientKit/MountController.h"

namespace kivo {

MountController::MountController() : osVersion_(platform::ProcessInfo::operatingSystemVersion()) {}

} // namespace kivo
