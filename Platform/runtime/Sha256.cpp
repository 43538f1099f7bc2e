/*
 * Feeds the bytes to a GLib checksum object and returns its hexadecimal text; empty input skips
 * the loop and gives the digest of zero bytes.
 */
#include "Platform/runtime/Sha256.h"

#include <glib.h>

namespace platform {

std::string Sha256::hexDigest(std::string_view bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    // Fed in pieces: the length parameter is signed.
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPiece) {
        const auto piece = bytes.substr(offset, kPiece);
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(piece.data()), static_cast<gssize>(piece.size()));
    }
    // The text belongs to the checksum, so it is copied before the free.
    std::string digest = g_checksum_get_string(checksum);
    g_checksum_free(checksum);
    return digest;
}

} // namespace platform
