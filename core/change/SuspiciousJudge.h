#pragma once

#include "change/SuspiciousChange.h"
#include "change/SuspiciousFinderPage.h"

#include <QList>
#include <QString>
#include <QUrl>

struct GumboInternalNode;

// Judges a page's elements for the suspicious-change finder: whether an
// address lies on a foreign host, what an element that loads code does, what
// an element of another kind adds to the page's candidates, and what the
// kinds beyond loading code make of an inline script.
class SuspiciousJudge
{
public:
    explicit SuspiciousJudge(const QUrl& site);

    // The address resolved, when it lies on a foreign host; else empty.
    QUrl foreign(const QString& address) const;
    SuspiciousChange judge(const suspicious::Element& element) const;
    void readElement(const GumboInternalNode& element, const QString& tag,
                     const suspicious::Attributes& attributes, const QString& hidden,
                     qsizetype offset, SuspiciousFinderPage& page) const;
    QList<SuspiciousChange> scriptFindings(const QString& script) const;

    // An element's text: its text children joined.
    static QString textOf(const GumboInternalNode& element);
    static QString attributesKey(const QString& tag, const suspicious::Attributes& attributes);
    static QString elementKey(const suspicious::Element& element);

private:
    static bool pathOnThisHost(const QString& address);
    static QString refreshTarget(const QString& content);
    static bool tiny(QString size);
    static QString hiddenBy(const suspicious::Element& element);
    static QStringList scriptCalls(const QString& script);

    QUrl m_site;
    QString m_ownHost;
};
