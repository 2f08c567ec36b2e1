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

} // namespace detail

// Every value, in declaration order.
template <RawEnum E>
constexpr auto allValues()
{
    constexpr auto table = rawTexts(E{});
    std::array<E, table.size()> values{};
    for (std::size_t i = 0; i < table.size(); ++i)
        values[i] = table[i].value;
    return values;
}

// The value's text; it refers to the table's static text, so taking it costs no allocation.
template <RawEnum E>
QString rawValue(E value)
{
    static_assert(detail::inDeclarationOrder<E>(), "a raw-text table lists its values in declaration order");
    constexpr auto table = rawTexts(E{});
    const auto i = std::size_t(value);
    if (i >= table.size())
        return {};
    return QString::fromRawData(table[i].text.data(), table[i].text.size());
}

// The value whose text is exactly `raw` (case counting); nothing for any other text.
template <RawEnum E>
std::optional<E> fromRaw(QStringView raw)
{
    for (const RawText<E> &entry : rawTexts(E{})) {
        if (raw == entry.text)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace pelvanor
