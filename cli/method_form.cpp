/*
 * Looks through the raw arguments for a few option names and turns what it finds into a
 * MethodForm, refusing nothing itself. Both searches stop at "--", so operands after it have no
 * say.
 */
#include "cli/method_form.h"

#include "core/text.h"

namespace xq {

namespace {

// True when the option `name` is given before "--", alone or with "=VALUE".
bool hasOption(const std::vector<std::string>& arguments, const std::string& name) {
    for (const std::string& argument : arguments) {
        if (argument == "--") return false;
        if (argument == name || argument.rfind(name + "=", 0) == 0) return true;
    }
    return false;
}

// One xpp value anywhere before "--" is enough, even if another --model says otherwise.
bool asksForXpp(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--") break;
        if (lowerCased(arguments[i]) == "--model=xpp") return true;
        if (arguments[i] == "--model" && i + 1 < arguments.size() && lowerCased(arguments[i + 1]) == "xpp")
            return true;
    }
    return false;
}

}  // namespace

MethodForm methodFormOf(const std::vector<std::string>& arguments, bool onMap) {
    if (onMap) {
        // On a map, xpp takes precedence over --spectra; no combined form is returned there.
        if (asksForXpp(arguments)) return MethodForm::xpp;
        return hasOption(arguments, "--spectra") ? MethodForm::spectra : MethodForm::measurementFiles;
    }
    const bool spectra = hasOption(arguments, "--lines") || hasOption(arguments, "--elements");
    if (asksForXpp(arguments)) return spectra ? MethodForm::xppOnSpectra : MethodForm::xpp;
    return spectra ? MethodForm::spectra : MethodForm::measurementFiles;
}

}  // namespace xq
