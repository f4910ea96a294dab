#pragma once

#include "change/SuspiciousFinderPage.h"

#include <QHash>
#include <QString>

struct GumboInternalNode;

// How a page hides what it shows no visitor: an element's own attributes
// (hidden, a style of display:none, a size of a pixel, a place far off the
// page, a marquee one pixel high) or a class or id its style sheets hide.
class PageHiding
{
public:
    // How CSS declarations hide what they style, or an empty string.
    static QString hidingDeclarations(const QString& css);
    // The classes and ids that the page's style sheets hide: ".x{display:none}".
    static QHash<QString, QString> hiddenSelectors(const QString& styleText);
    // How an element hides its content, or an empty string.
    static QString hiddenHow(const GumboInternalNode& element,
                             const suspicious::Attributes& attributes,
                             const QHash<QString, QString>& hiddenBySheet);
    // A length of at most 1 pixel: "0", "1", "0px", "1.0px", "0pt", "0em".
    static bool tinyLength(QString value);
};
