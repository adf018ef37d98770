/* Every function of the kit for C names a symbol that libSonarch64.so
 * exports: this module links with no undefined symbol. */
#include "kit/c_kit.h"

typedef void (*AnyFunction)(void);

#define KIT_FUNCTION(f) (AnyFunction) f

__attribute__((visibility("default"))) const AnyFunction kCKitFunctions[] = {
    KIT_FUNCTION(Logger_Setup),
    KIT_FUNCTION(Logger_GetLogger),
    KIT_FUNCTION(Logger_ToggleOutput),
    KIT_FUNCTION(Logger_SetTag),
    KIT_FUNCTION(Logger_Print),
    KIT_FUNCTION(Logger_PrintV),
    KIT_FUNCTION(Logger_PrintTag),
    KIT_FUNCTION(Logger_PrintTagV),
    KIT_FUNCTION(Logger_Info),
    KIT_FUNCTION(Logger_InfoV),
    KIT_FUNCTION(Logger_Error),
    KIT_FUNCTION(Logger_ErrorV),
    KIT_FUNCTION(Logger_Warn),
    KIT_FUNCTION(Logger_Debug),
    KIT_FUNCTION(Config_Setup),
    KIT_FUNCTION(Config_Init),
    KIT_FUNCTION(Config_Save),
    KIT_FUNCTION(Config_BindString),
    KIT_FUNCTION(Config_BindInt),
    KIT_FUNCTION(Config_BindFloat),
    KIT_FUNCTION(Config_BindBool),
    KIT_FUNCTION(Config_BindColor),
    KIT_FUNCTION(Config_GetString),
    KIT_FUNCTION(Config_GetInt),
    KIT_FUNCTION(Config_GetFloat),
    KIT_FUNCTION(Config_GetBool),
    KIT_FUNCTION(Config_GetColor),
    KIT_FUNCTION(ConfigEntry_SetString),
    KIT_FUNCTION(ConfigEntry_SetInt),
    KIT_FUNCTION(ConfigEntry_SetFloat),
    KIT_FUNCTION(ConfigEntry_SetBool),
    KIT_FUNCTION(ConfigEntry_SetColor),
    KIT_FUNCTION(ConfigEntry_ParseColor),
    KIT_FUNCTION(ConfigEntry_GetString),
    KIT_FUNCTION(Kivo_GetInterface),
    KIT_FUNCTION(Kivo_CreateInterface),
    KIT_FUNCTION(Kivo_ModDirectory),
};
