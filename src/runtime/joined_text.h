// Texts joined at compile time, so that a name made of others (a function's
// entry name, a module's file) is spelled once, in its parts.
#pragma once

#include <array>
#include <cstddef>

namespace trelvane {

namespace joined_text {

constexpr std::size_t length(const char* text) {
    std::size_t count = 0;
    while (text[count] != '\0') ++count;
    return count;
}

inline constexpr char dot[] = ".";
inline constexpr char python_suffix[] = ".py";

}  // namespace joined_text

// The parts one after another, as a string constant.
template <const char*... parts>
struct JoinedText {
    static constexpr std::size_t length = (joined_text::length(parts) + ... + 0);
    static constexpr std::array<char, length + 1> text = [] {
        std::array<char, length + 1> joined{};
        std::size_t at = 0;
        for (const char* part : {parts...})
            for (std::size_t i = 0; part[i] != '\0'; ++i) joined[at++] = part[i];
        return joined;
    }();
};

template <const char*... parts>
inline constexpr const char* joined = JoinedText<parts...>::text.data();

// The file that the code of `module` is said to be in, as that of a Python
// module of the name: "<module>.py".
template <const char* module>
inline constexpr const char* source_file_of = joined<module, joined_text::python_suffix>;

}  // namespace trelvane
