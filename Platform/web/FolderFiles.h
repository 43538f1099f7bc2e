#pragma once
// The regular files of one folder, read whole by their path inside it. Links are followed only as
// far as they stay inside the folder; a folder inside answers with its index file. The kernel checks
// the containment while it opens the file (one walk of the path); a path it cannot judge alone (an
// absolute link, a ".." part) is resolved once in full and checked against the folder.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class FolderFiles {
public:
    struct File {
        std::string name;    // the path inside the folder the content was read from, as asked
        std::string content; // the whole file
    };

    // A missing folder has no files.
    FolderFiles(const std::string& folder, std::string indexFilename);
    ~FolderFiles();
    FolderFiles(const FolderFiles&) = delete;
    FolderFiles& operator=(const FolderFiles&) = delete;

    // The file at the path inside the folder (leading slashes ignored); none when there is no
    // regular file there inside the folder. Safe to call from several threads at once.
    std::optional<File> read(std::string_view path) const;

    const std::string& folder() const { return folder_; }

private:
    int openInside(const std::string& path) const;

    std::string folder_; // canonical
    std::string indexFilename_;
    int folderDescriptor_ = -1;
};

} // namespace platform
