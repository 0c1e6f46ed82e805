#pragma once

#include <QLoggingCategory>

// The sound output's messages, quiet but for warnings unless turned on (porumin.sound).
Q_DECLARE_LOGGING_CATEGORY(lcSound)
