#pragma once

#include "change/SuspiciousChange.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

// What the suspicious-change finder keeps of a page once its tree is read,
// shared by the finder's reading and its judge.
namespace suspicious {

// An element's attributes, names in lower case, in the page's order. A page
// has thousands of elements with an attribute or two each: a hash table per
// element cost more to build and free than all the lookups it served.
struct Attributes
{
    QList<std::pair<QString, QString>> list;

    bool isEmpty() const { return list.isEmpty(); }
    QString* find(QStringView name)
    {
        for (auto& [key, value] : list) {
            if (key == name)
                return &value;
        }
        return nullptr;
    }
    const QString* find(QStringView name) const
    {
        return const_cast<Attributes*>(this)->find(name);
    }
    // Of two names the same but for case, the later one counts.
    void set(QString name, QString value)
    {
        if (QString* held = find(name))
            *held = std::move(value);
        else
            list.append({std::move(name), std::move(value)});
    }
    bool contains(QStringView name) const { return find(name) != nullptr; }
    QString value(QStringView name) const
    {
        const QString* found = find(name);
        return found ? *found : QString();
    }
};

// An element of a kind that can load or run code.
struct Element
{
    QString tag;
    Attributes attributes;
    QString scriptText;   // an inline script's text
    qsizetype offset = 0; // of its start tag in the UTF-8 text
    QString key;          // what makes two elements the same

    QString attribute(const char* name) const
    {
        return attributes.value(QString::fromLatin1(name)).trimmed();
    }
};

// The page's title, keywords and description, as a hijacker rewrites them.
struct Heading
{
    QString what; // "标题", "关键词", "描述"
    QString text;
    qsizetype offset = 0;
};

// Something of a page that is suspicious once it is new, beyond the
// elements that load code.
struct Candidate
{
    QString key;
    qsizetype offset = 0;
    SuspiciousChange change;
    // A link to another host in sight: many new ones at once are suspicious.
    bool countsForBurst = false;
};

// Words of the tamper list in the page's text, counted by where they stand:
// text in sight, hidden text, link texts. A word a hijacker plants is one the
// baseline had fewer of.
struct PlantedWord
{
    QString where; // "正文", "隐藏文字", "链接文字"
    QString word;
    qsizetype offset = 0; // of the first text holding it, in the UTF-8 text
    QString context;      // a few characters around its first place
    QString how;          // for hidden text: how it is hidden
    int count = 0;
};

} // namespace suspicious

// A page as the finder reads it.
struct SuspiciousFinderPage
{
    std::vector<suspicious::Element> watched; // elements that can load or run code
    std::vector<suspicious::Candidate> candidates;
    std::vector<suspicious::Heading> headings;
    // In the order of the word list, for each place the text stands.
    std::vector<suspicious::PlantedWord> words;
};
