#pragma once
// A kernel made of tables: names to key lists, key lists to raw values or to a failing errno.
// Fill it before handing it to the code under test; reads do not change it.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/system/SysctlBackend.h"

namespace testsupport {

class TableSysctlBackend : public platform::SysctlBackend {
public:
    using Keys = std::vector<std::int32_t>;

    void addName(const std::string& name, Keys keys);
    void failName(const std::string& name, int errnoValue);
    void setBytes(const Keys& keys, std::vector<std::byte> bytes);
    // The text's bytes and a terminating zero, as the kernel returns texts.
    void setText(const Keys& keys, const std::string& text);
    template <class T>
    void setNumber(const Keys& keys, T value) {
        std::vector<std::byte> bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        setBytes(keys, std::move(bytes));
    }
    void failRead(const Keys& keys, int errnoValue);

    int read(std::span<const std::int32_t> keys, std::byte* buffer, std::size_t& size) const override;
    int nameToKeys(const std::string& name, std::span<std::int32_t> keys, std::size_t& count) const override;

private:
    std::map<std::string, Keys> names_;
    std::map<std::string, int> nameErrors_;
    std::map<Keys, std::vector<std::byte>> values_;
    std::map<Keys, int> readErrors_;
};

} // namespace testsupport
