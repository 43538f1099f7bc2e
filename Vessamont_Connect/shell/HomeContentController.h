#pragma once
// The content of the main and welcome windows: the dark home view at the window's size.
#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/controls/HomeContentView.h"

namespace vessamont {

class HomeContentController : public platform::ViewController {
public:
    HomeContentController(int width, int height) : width_(width), height_(height) {}

protected:
    Gtk::Widget& loadView() override;

private:
    int width_;
    int height_;
    HomeContentView view_;
};

} // namespace vessamont
