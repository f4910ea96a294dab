#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// A simple selector of page parts: compounds of a tag, "#id", ".class",
// "[attr]" and "[attr=value]" (the value bare or quoted), separated by spaces
// for descendants, such as "div#news .count" or "[data-ad] a".
class PageSelector
{
public:
    struct Compound
    {
        QString tag; // lower case; empty for any
        QString id;
        QStringList classes;
        // Attribute name (lower case) and value; a missing value matches any.
        QList<std::pair<QString, std::optional<QString>>> attributes;

        // An element with this tag (lower case) and these attributes (names in lower case).
        bool matches(const QString& elementTag,
                     const QHash<QString, QString>& elementAttributes) const;
    };

    // Empty when `text` is not such a selector.
    static std::optional<PageSelector> parse(const QString& text);

    // From the outermost ancestor to the element itself.
    const QList<Compound>& compounds() const { return m_compounds; }

private:
    QList<Compound> m_compounds;
};
