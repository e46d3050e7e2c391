/*
 * Reads the built content for the checks and lists the names that must be in it. Pictures and
 * atlases are parsed into plain structs, and a failed read comes back as an empty optional for the
 * caller to assert on. Raw text and bytes come back as a string. The functions share no state and
 * can be called in any order.
 */
#include "content/content_files.h"

#include <png.h>

#include <fstream>
#include <sstream>

namespace content_test {

std::optional<Picture> loadPicture(const std::filesystem::path& file) {
    png_image image{};
    // libpng's simplified reader needs a zeroed struct with the version set before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
    // The format must be chosen before PNG_IMAGE_SIZE is used, since the size depends on it: RGBA
    // takes 4 bytes a pixel, so 120 x 124 needs 59520 bytes.
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which Picture::alphaAt relies on.
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

std::optional<Atlas> loadAtlas(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Atlas atlas;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "page:") {
            words >> atlas.page;
        } else if (tag == "region:") {
            std::string name;
            Region r;
            if (!(words >> name >> r.x >> r.y >> r.w >> r.h)) return std::nullopt;
            // A repeated region name replaces the earlier one.
            atlas.regions[name] = r;
        } else {
            return std::nullopt;
        }
    }
    // Regions are no use without their picture, so an atlas that names no page is refused, while
    // one without regions passes.
    if (atlas.page.empty()) return std::nullopt;
    return atlas;
}

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps each byte as
// stored, which the font signature check needs.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> requiredFiles() {
    std::vector<std::string> names = {
        "BTN_NO-MORE-SPACE.png", "BTN_NOT-INNOUGH-COINS.png", "bee_Dumy.png", "belt.png", "bg.png",
        "bg_bee_buy.png", "bg_bee_info.png", "bg_menu.png", "bg_sorry.png", "block.png",
        "broke_egg_bottom.png", "broke_egg_top.png", "btn_bee_buy.png", "btn_booster.png",
        "btn_buy.png", "btn_close.png", "btn_level_up.png", "btn_lock.png", "btn_menu.png",
        "btn_more_apps_menu.png", "btn_ok.png", "btn_remove.png", "btn_single_bee_buy.png",
        "btn_speedup.png", "btn_timer.png", "btn_undo.png", "btn_upgrade.png", "egg.png",
        "end_point.png", "end_point_fill.png", "fill_machine.png", "gameplay_area.png", "jar.png",
        "jar_maker.png", "level_bar_indicator.png", "level_indicator.png", "loading_bee.png",
        "loading_path.png", "loading_path_bg.png", "machine_extra.png", "music_off.png",
        "music_on.png", "overlay.png", "overley_new.png", "panal_top.png", "slide.png",
        "sound_off.png", "sound_on.png", "splash_screen_android.png", "start.png", "tap_1.png",
        "tap_2.png", "text_loading.png", "title.png", "wheel.png",
        // skeletons, particles, sounds, font
        "bee.json", "bee.atlas", "mergeBeePartical.plist", "dropPartical.plist",
        "eggBrekPartical.plist", "bg.mp3", "bee.mp3", "btn.mp3", "btn_levelup.mp3",
        "btn_speed_up_apply.mp3", "egg.mp3", "honey_pass.mp3", "jar.mp3", "tap_bee_back.mp3",
        "upgrade.mp3", "FRADM_0.TTF"};
    // Each level adds four names; level 7 gives bee_7_opacity.png, bee_img7.png, bee_7.json and
    // bee_7.atlas.
    for (int level = 1; level <= 30; ++level) {
        const std::string n = std::to_string(level);
        names.push_back("bee_" + n + "_opacity.png");
        names.push_back("bee_img" + n + ".png");
        names.push_back("bee_" + n + ".json");
        names.push_back("bee_" + n + ".atlas");
    }
    return names;
}

}  // namespace content_test
