/*
 * Carries out a set-up step change by finding the wizard frame from the source's own view and
 * handing it the destination.
 */
#include "Vessamont_Connect/native/EmbedInFrameSegue.h"

#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/native/SetupViewController.h"

namespace vessamont {

void EmbedInFrameSegue::perform() {
    auto source = std::dynamic_pointer_cast<platform::ViewController>(sourceController());
    auto destination = std::dynamic_pointer_cast<platform::ViewController>(destinationController());
    // An unloaded source has no view to search from.
    if (!source || !destination || !source->isViewLoaded()) {
        return;
    }
    if (SetupViewController* frame = SetupViewController::of(source->view())) {
        frame->embed(destination);
    }
}

} // namespace vessamont
