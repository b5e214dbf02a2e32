#pragma once
// Option-list values: one selected option, or an ordered list of them, each with an optional
// set of allowed options. E is the wrapped enumeration (e.g. type::TimeSource).

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace ocpp2 {
namespace type {

// Whether the option is one of the allowed ones; an absent list allows every option.
template <typename E>
bool OptionAllowed(const std::optional<QVector<E>>& allowed, const E& option)
{
    return !allowed || allowed->contains(option);
}

template <typename E>
struct TOptionList
{
    E selected;
    std::optional<QVector<E>> allowed;

    // Whole text, case ignored, untrimmed; the match must be allowed.
    bool FromString(const QString& text)
    {
        E option;
        if (!option.fromString(text) || !OptionAllowed(allowed, option))
            return false;
        selected = option;
        return true;
    }
};

// Sequence marks a sequence list rather than a member list; both keep order and repeats.
template <bool Sequence, typename E>
struct TMultipleOptionsList
{
    QVector<E> selected;
    std::optional<QVector<E>> allowed;

    // All or nothing: every non-empty item, trimmed, must name an allowed option.
    bool FromString(const QString& text)
    {
        QVector<E> result;
        const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
        result.reserve(items.size());
        for (const QString& item : items) {
            E option;
            if (!option.fromString(item.trimmed()) || !OptionAllowed(allowed, option))
                return false;
            result.append(option);
        }
        selected = std::move(result);
        return true;
    }

    // Texts joined with "," (no blank); an option outside the table gives an empty item.
    QString ToString() const
    {
        QString text;
        for (int i = 0; i < selected.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += selected[i].toString();
        }
        return text;
    }
};

} // namespace type
} // namespace ocpp2
