#pragma once
// The welcome window: a plain application window.
#include <string>

#include "Platform/desktop/Window.h"

namespace vessamont {

class WelcomeWindow : public platform::Window {
public:
    WelcomeWindow(const platform::WindowContentRect& contentRect, const std::string& title)
        : platform::Window(contentRect, title) {}
};

} // namespace vessamont
