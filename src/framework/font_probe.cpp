/*
 * Asks fontconfig for the best match for a family name and judges whether that match counts as the
 * family itself. The probe holds one configuration reference from construction to destruction.
 * Each query runs through regular and bold, upright and italic, trying the name and then its
 * alternate, and stops at the first accepted match. A probe whose configuration failed to load
 * answers true for every family.
 */
#include "framework/font_probe.hpp"

#include <fontconfig/fontconfig.h>

#include <strings.h>

namespace framework {

namespace {

bool accepted(FcConfig* config, const std::string& family, int weight, int slant) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcPatternAddBool(pattern, FC_VARIABLE, FcDontCare);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_SLANT, slant);
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, 16.0);
    // The configuration may rename the family before matching; the engine
    // compares the match with the name as configured.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcChar8* configured = nullptr;
    // Points into the pattern, so the pattern must outlive the loop below.
    FcPatternGetString(pattern, FC_FAMILY, 0, &configured);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    bool ok = false;
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; match && !ok && FcPatternGetWithBinding(match, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        // Fontconfig usually offers some fallback, so a match alone proves nothing: a weakly bound
        // "DejaVu Sans" returned for an absent "Foo" fails both tests.
        ok = binding == FcValueBindingStrong ||
             (configured && value.type == FcTypeString &&
              strcasecmp(reinterpret_cast<const char*>(configured), reinterpret_cast<const char*>(value.u.s)) == 0);
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return ok;
}

// The engine's own second names, tried when a family finds nothing.
const char* alternate_name(const std::string& family) {
    static const std::pair<const char*, const char*> kAlternates[] = {
        {"arial", "Helvetica"},   {"helvetica", "Arial"},     {"times", "Times New Roman"},
        {"times new roman", "Times"}, {"courier", "Courier New"}, {"courier new", "Courier"},
    };
    // Case is ignored, so "ARIAL" yields "Helvetica"; the result is not looked up again, so the
    // mutual pairs cannot loop.
    for (const auto& [name, alternate] : kAlternates) {
        if (strcasecmp(family.c_str(), name) == 0) return alternate;
    }
    return nullptr;
}

}  // namespace

FontProbe::FontProbe() {
    FcInit();
    // Takes a counted reference to the current configuration, which the destructor gives back.
    config_ = FcConfigReference(nullptr);
}

FontProbe::FontProbe(const std::string& config_file) {
    config_ = FcConfigCreate();
    if (!FcConfigParseAndLoad(config_, reinterpret_cast<const FcChar8*>(config_file.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config_)) {
        // Releases the half-built configuration here; the null keeps the destructor from releasing
        // it twice.
        FcConfigDestroy(config_);
        config_ = nullptr;
    }
}

FontProbe::~FontProbe() {
    if (config_) FcConfigDestroy(config_);
}

bool FontProbe::resolves(const std::string& family) const {
    // Without a configuration nothing can be ruled out.
    if (!config_) return true;
    const char* alternate = alternate_name(family);
    // One accepted style is enough; a missing family costs four matches, or eight with an
    // alternate.
    for (int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD}) {
        for (int slant : {FC_SLANT_ROMAN, FC_SLANT_ITALIC}) {
            if (accepted(config_, family, weight, slant)) return true;
            if (alternate && accepted(config_, alternate, weight, slant)) return true;
        }
    }
    return false;
}

}  // namespace framework
