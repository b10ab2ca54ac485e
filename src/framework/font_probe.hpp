// Whether the web engine draws with a family when a font list names it,
// asked of fontconfig the way WebKitGTK's font cache asks it.
#pragma once

#include <string>

struct _FcConfig;

namespace framework {

class FontProbe {
public:
    // The machine's font configuration, the one the engine's processes load.
    FontProbe();
    // A configuration file of its own (tests).
    explicit FontProbe(const std::string& config_file);
    ~FontProbe();
    FontProbe(const FontProbe&) = delete;
    FontProbe& operator=(const FontProbe&) = delete;

    // True when, at a regular or bold weight, upright or italic, the
    // engine takes fontconfig's match for `family`: the match is of that
    // family, or of one the configuration binds to it strongly. The engine
    // passes over any other match and tries the list's next family; a few
    // families (Arial, Times New Roman, Courier New and their older names)
    // it first tries once more under their other name.
    bool resolves(const std::string& family) const;

private:
    _FcConfig* config_ = nullptr;
};

}  // namespace framework
