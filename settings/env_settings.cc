/*
 * Gives the settings record and the change flag their single definition.
 */
#include "settings/env_settings.h"

EnvSettingsRecord EnvSettings;
int16_t settingsChanged;
