/*
 * Searches the local domain for _adisk._tcp. services, takes the first one reported, resolves it
 * and writes what it learns to the output stream. start() registers this object with the browser;
 * the find callback then leaves the browser, keeps the service and registers with it instead, so
 * control passes from the browser callbacks to the service callbacks. Both registrations use
 * weak_from_this(), so a shared_ptr must own the object before start() is called.
 */
#include "Vessamont_Connect/discovery/KivoBonjourBrowser.h"

#include <iostream>

#include "Platform/runtime/FileManager.h"
#include "Platform/runtime/PrintableText.h"
#include "Platform/runtime/Text.h"
#include "Vessamont_Connect/discovery/QskBonJourAddress.h"

namespace vessamont {
namespace {

std::string printable(const std::string& text) {
    return platform::PrintableText::escapeControlCharacters(text);
}

} // namespace

std::shared_ptr<KivoBonjourBrowser> KivoBonjourBrowser::make(std::shared_ptr<platform::ServiceBrowser> browser,
                                                             std::ostream* out) {
    return std::make_shared<KivoBonjourBrowser>(browser ? std::move(browser) : platform::ServiceBrowser::make(), out);
}

KivoBonjourBrowser::KivoBonjourBrowser(std::shared_ptr<platform::ServiceBrowser> browser, std::ostream* out)
    : serviceBrowser_(std::move(browser)), out_(out) {}

std::ostream& KivoBonjourBrowser::out() const {
    return out_ != nullptr ? *out_ : std::cout;
}

void KivoBonjourBrowser::start() {
    // The delegate is set before the search begins so that no early callback is missed. For an
    // object without a shared_ptr owner, weak_from_this() would be empty and no callback could
    // arrive.
    serviceBrowser_->setDelegate(weak_from_this());
    serviceBrowser_->searchForServices("_adisk._tcp.", "local.");
}

void KivoBonjourBrowser::netServiceBrowserWillSearch(platform::ServiceBrowser&) {
    searching_ = true;
}

void KivoBonjourBrowser::netServiceBrowserDidStopSearch(platform::ServiceBrowser&) {
    searching_ = false;
}

void KivoBonjourBrowser::netServiceBrowserDidNotSearch(platform::ServiceBrowser&,
                                                       const platform::NetServiceError& error) {
    searching_ = false;
    out() << error.description() << std::endl;
}

void KivoBonjourBrowser::netServiceBrowserDidFindService(platform::ServiceBrowser&,
                                                         const std::shared_ptr<platform::NetService>& service, bool) {
    // The first service reported is the one taken: nothing further is reported.
    serviceBrowser_->stop();
    serviceBrowser_->setDelegate({});
    // The member keeps the service alive after this callback returns, while it is still resolving.
    netService_ = service;
    netService_->setDelegate(weak_from_this());
    netService_->resolveWithTimeout(std::chrono::milliseconds(0)); // no time limit
    out() << "-------------" << "\n"
          << service->domain() << "\n"
          << printable(service->name()) << "\n"
          << service->type() << "\n"
          << "%%%%%%%%%%%%" << std::endl;
}

void KivoBonjourBrowser::netServiceWillResolve(platform::NetService&) {
    // The same flag marks the resolve phase, so searching() does not tell searching from
    // resolving.
    searching_ = true;
}

void KivoBonjourBrowser::netServiceDidResolveAddress(platform::NetService& service) {
    // This text stays when there is no TXT record, no "serial" key, or a value that is not valid
    // UTF-8.
    std::string serial = "no serial";
    if (const auto txt = service.txtRecord()) {
        if (const auto found = txt->find("serial");
            found != txt->end() && platform::Text::isValidUtf8(found->second)) {
            serial = found->second;
        }
    }
    out() << printable(serial) << std::endl;
    const auto address = QskBonJourAddress().netserviceAddress(service);
    out() << address.value_or("no address") << std::endl;
}

void KivoBonjourBrowser::netServiceDidNotResolve(platform::NetService& service) {
    service.stop();
}

void KivoBonjourBrowser::netServiceDidStop(platform::NetService&) {
    out() << "did stop" << std::endl;
}

} // namespace vessamont
