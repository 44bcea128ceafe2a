// The entry that the engine calls in data/app.so.

#include "main/app_context.h"
#include "nelvik/engine/app_entry.h"

#include <QLabel>
#include <QLayout>
#include <QWidget>

extern "C" Q_DECL_EXPORT int nelvik_app_main(const NelvikAppContext* context)
{
    if (!context || context->structSize < sizeof(NelvikAppContext) || !context->rootView)
        return 1;
    QStringList arguments;
    for (int i = 0; i < context->argc; ++i)
        arguments << QString::fromUtf8(context->argv[i]);
    nelvik::app::AppContext::set(QString::fromUtf8(context->assetsPath), arguments,
                                 static_cast<nelvik::engine::ServiceRegistry*>(context->serviceRegistry));
    auto* root = static_cast<QWidget*>(context->rootView);
    auto* page = new QLabel(QStringLiteral("Nelvik"), root);
    page->setAlignment(Qt::AlignCenter);
    root->layout()->addWidget(page);
    return 0;
}
