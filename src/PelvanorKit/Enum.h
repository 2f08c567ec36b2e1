#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

#include <QString>
#include <QStringView>

namespace pelvanor {

// One value of an enumeration with the text it is stored or sent as.
template <typename E>
struct RawText {
    E value;
    QStringView text;
};

// An enumeration that is stored or sent as text gives one table, `rawTexts(E)` beside the
// enumeration: every value once, in declaration order, with its text. The functions below are
// the only readers of those tables.
template <typename E>
concept RawEnum = std::is_enum_v<E> && requires(E e) { rawTexts(e); };

namespace detail {

template <RawEnum E>
consteval bool inDeclarationOrder()
{
    const auto table = rawTexts(E{});
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].value != E(i))
            return false;
    }
    return true;
}

// The enumeration's table, made once.
template <RawEnum E>
inline constexpr auto table = rawTexts(E{});

} // namespace detail

// Every value, in declaration order.
template <RawEnum E>
constexpr auto allValues()
{
    std::array<E, detail::table<E>.size()> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = detail::table<E>[i].value;
    return values;
}

// The value's text; it refers to the table's static text, so taking it costs no allocation.
template <RawEnum E>
QString rawValue(E value)
{
    static_assert(detail::inDeclarationOrder<E>(), "a raw-text table lists its values in declaration order");
    const auto i = std::size_t(value);
    if (i >= detail::table<E>.size())
        return {};
    const QStringView text = detail::table<E>[i].text;
    return QString::fromRawData(text.data(), text.size());
}

// The value whose text is exactly `raw` (case counting); nothing for any other text.
template <RawEnum E>
std::optional<E> fromRaw(QStringView raw)
{
    for (const RawText<E> &entry : detail::table<E>) {
        if (raw == entry.text)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace pelvanor
