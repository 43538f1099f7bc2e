#pragma once
// What the three set-up steps (typed address, user number, DHCP) share: the environment, the
// network-service table taken from the engine when the step is made, the status texts they post to
// the frame, the help sheets, and being shown alone inside a frame of their own. Main thread.
#include <initializer_list>
#include <memory>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "Platform/desktop/ViewController.h"
#include "Vessamont_Connect/controls/KivoButton.h"
#include "Vessamont_Connect/native/NetworkServiceTable.h"
#include "Vessamont_Connect/native/SetupEnvironment.h"
#include "Vessamont_Connect/shell/MainStoryboard.h"

namespace vessamont {

class SetupViewController;

class SetupStepViewController : public platform::ViewController {
public:
    ~SetupStepViewController() override;

    NetworkServiceTable& networkServicesTable() { return table_; }
    Gtk::ListBox* networkServicesTableView() { return isViewLoaded() ? &table_.tableView() : nullptr; }
    const std::vector<std::shared_ptr<kivo::NetworkService>>& networkServices() const {
        return table_.networkServices();
    }
    const std::shared_ptr<kivo::NetworkService>& selectedNetworkService() const {
        return table_.selectedNetworkService();
    }
    // The frame that shows this step alone (made by instantiate); null inside the tabs.
    const std::shared_ptr<SetupViewController>& ownFrame() const { return frame_; }

protected:
    explicit SetupStepViewController(SetupEnvironment environment);

    // The step's own content; the frame, when it has one, shows it.
    virtual Gtk::Widget& loadContent() = 0;
    Gtk::Widget& loadView() final;
    // The step's own segue to the run screen; only that one hands over for a manual run.
    virtual const char* findServerSegueIdentifier() const = 0;
    void prepare(platform::StoryboardSegue& segue, const void* sender) override;

    // Posts the text for the frame's status line.
    void postStatus(const std::string& text);
    // Presents the help scene as a sheet.
    void presentHelp(const std::string& segueIdentifier);
    // The table in a scroller, with the network-settings help button beside it.
    Gtk::Widget& tableRow(KivoButton& interfaceHelpButton);
    static void styleHeading(Gtk::Label& label, const std::string& text);
    static void styleFindServerButton(KivoButton& button);
    // Hover areas and the light centred titles of the step's buttons.
    static void prepareButtons(std::initializer_list<KivoButton*> buttons);
    // The selected service, when there is one with a name; else posts why not.
    std::shared_ptr<kivo::NetworkService> usableSelectedService();

    // A new step of the scene inside a new frame.
    template <class Step>
    static std::shared_ptr<Step> instantiateInFrame(const std::string& sceneIdentifier);

    SetupEnvironment environment_;

private:
    static std::shared_ptr<SetupViewController> makeFrame();

    Gtk::ScrolledWindow scroller_; // outlives the table it shows
    NetworkServiceTable table_;
    std::shared_ptr<SetupViewController> frame_;
};

template <class Step>
std::shared_ptr<Step> SetupStepViewController::instantiateInFrame(const std::string& sceneIdentifier) {
    auto step = MainStoryboard::storyboard().instantiateController<Step>(sceneIdentifier);
    step->frame_ = makeFrame();
    return step;
}

} // namespace vessamont
