// The sound module's entry point: what QPluginLoader finds in it.

#include <QObject>

#include "CueSoundModule.h"
#include "PulseCueSound.h"

class PulseCueSoundModule : public QObject, public CueSoundModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID CueSoundModule_iid)
    Q_INTERFACES(CueSoundModule)

public:
    std::unique_ptr<LoadedSound> createSound(const QByteArray& wav) override
    {
        return std::make_unique<PulseCueSound>(wav);
    }
};

#include "PulseCueSoundModule.moc"
