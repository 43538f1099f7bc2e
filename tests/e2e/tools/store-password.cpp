// Stores a network password in the session's keyring, as the desktop's file manager saves one:
//   e2e_store_password SERVER USER PROTOCOL   (the password on standard input, without a line feed)
#include <libsecret/secret.h>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: e2e_store_password SERVER USER PROTOCOL <password\n";
        return 2;
    }
    std::string password;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        password.append(buffer, n);
    }
    const std::string label = std::string(argv[3]) + "://" + argv[2] + "@" + argv[1] + "/";
    GError* error = nullptr;
    if (!secret_password_store_sync(SECRET_SCHEMA_COMPAT_NETWORK, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                    password.c_str(), nullptr, &error, "server", argv[1], "user", argv[2], "protocol",
                                    argv[3], nullptr)) {
        std::cerr << "e2e_store_password: " << (error != nullptr ? error->message : "failed") << "\n";
        return 1;
    }
    return 0;
}
