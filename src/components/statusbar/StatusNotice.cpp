#include "StatusNotice.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class StatusNoticeAccessible final : public QAccessibleWidget {
public:
    explicit StatusNoticeAccessible(StatusNotice *notice)
        : QAccessibleWidget(notice, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const StatusNotice *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *noticeFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("StatusNotice") && object && object->isWidgetType())
        return new StatusNoticeAccessible(static_cast<StatusNotice *>(object));
    return nullptr;
}

} // namespace

StatusNotice::StatusNotice(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    install();
    setObjectName(QStringLiteral("statusNotice"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(0, 0);
    show();
}

void StatusNotice::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(noticeFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
