/*
 * Checks the edge colour a page asks for and brings windows to the front. The colour command only
 * accepts or refuses its input: nothing is stored or painted. The forwarding helper serves the
 * main window's reveal command and the handing of files to the main window.
 */
#include "desktop/window_edge.hpp"

#include "framework/text.hpp"

namespace quorvale {

std::optional<std::uint32_t> parse_edge_colour(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Exactly six characters must be left, so the indexes below, at most 5, stay in range; text
    // made only of '#' is refused here.
    if (text.size() != 6) return std::nullopt;
    std::uint32_t channels[3];
    for (int i = 0; i < 3; ++i) {
        const int high = framework::hex_value(text[2 * i]);
        const int low = framework::hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i] = static_cast<std::uint32_t>(high * 16 + low);
    }
    // For "ff8000" the channels are 255, 128 and 0, which gives 0x0080ff.
    return channels[0] | channels[1] << 8 | channels[2] << 16;
}

void remove_window_border_color(framework::App&, const std::string&) {}

framework::Json set_window_edge_body(framework::App&, const framework::Invocation& invocation) {
    const std::string& label = invocation.window();
    const std::string color = invocation.arg_string("color");
    if (label != "main" && label.rfind("float-", 0) != 0) throw framework::CommandError("Invalid window");
    // The parsed value is dropped; parsing serves only as the check.
    if (!parse_edge_colour(color)) throw framework::CommandError("Invalid colour");
    return nullptr;
}

void bring_forward(framework::App& app, const std::string& label) {
    app.window_request(label, framework::WindowRequest::Unminimize);
    app.window_request(label, framework::WindowRequest::Show);
    app.window_request(label, framework::WindowRequest::SetFocus);
}

framework::Json reveal_main_body(framework::App& app, const framework::Invocation& invocation) {
    if (invocation.window() != "main") throw framework::CommandError("Only the main window can do this");
    bring_forward(app, "main");
    return nullptr;
}

}  // namespace quorvale
