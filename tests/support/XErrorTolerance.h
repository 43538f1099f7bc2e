#pragma once
// X errors on the tests' own Xlib connections: windows come and go between a query and the next
// (the application's popover, menus, tray sockets), and Xlib's default handler would end the test
// process for such a BadWindow. Errors on an adopted connection are dropped; the failed calls report
// them by their results. Errors on other connections (GDK's, in tests that draw) go on to the handler
// that was there before.
namespace testsupport {

class XErrorTolerance {
public:
    // `display` is an Xlib Display*.
    static void adopt(void* display);
    static void release(void* display);
};

} // namespace testsupport
