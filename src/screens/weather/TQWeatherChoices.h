#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The weather settings the phone keeps for the watch's weather application (user defaults),
// and how the weather page's rows stand for their values.
namespace weather_choices {

inline constexpr const char* kUnitKey = "WEATHER_UNIT";
inline constexpr const char* kRefreshKey = "WEATHER_REFRESH_TIME";
inline constexpr const char* kUseLocationKey = "WEATHER_USE_CURRENT_LOCATION";
inline constexpr const char* kCityKey = "WEATHER_CURRENT_CITY";

// Row order of the unit section: Celsius (1), then Fahrenheit (0).
inline constexpr std::array<std::int64_t, 2> kUnits{1, 0};
// Row order of the refresh section, in hours; 0 is no refresh.
inline constexpr std::array<std::int64_t, 6> kRefreshHours{0, 1, 3, 6, 12, 24};

// Any unit but Celsius shows as Fahrenheit.
[[nodiscard]] constexpr std::size_t unitRow(std::int64_t unit) {
    return unit == kUnits[0] ? 0 : 1;
}

// A value no row stands for shows as no refresh.
[[nodiscard]] constexpr std::size_t refreshRow(std::int64_t hours) {
    for (std::size_t row = 0; row < kRefreshHours.size(); ++row) {
        if (kRefreshHours[row] == hours) {
            return row;
        }
    }
    return 0;
}

}  // namespace weather_choices
