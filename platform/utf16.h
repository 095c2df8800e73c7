// Names between the programs' UTF-8 and Windows' UTF-16, for the Windows
// files of the packer, the kit and the tests. Windows only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace tarven::utf16 {

inline std::wstring from_utf8(const std::string& text) {
    if (text.empty()) {
        return std::wstring();
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size);
    return result;
}

inline std::string to_utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &result[0], size, nullptr,
                        nullptr);
    return result;
}

inline std::string to_utf8(const std::wstring& text) {
    return to_utf8(text.data(), text.size());
}

} // namespace tarven::utf16
