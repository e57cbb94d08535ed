#pragma once
// The application closes itself to code of its user's choosing before any
// of it could arrive: the privileged helper serves only a process that runs
// nothing but root's files (docs/HELPER.md, "The client check"), and the
// application should not carry in what its user's environment names.
//
// `sealApplicationProcess` is the first thing main() does, before threads or
// Qt, and main() drops the option of step 3 from the arguments it hands Qt:
// 1. the process becomes non-dumpable (sealClientProcess), so no process of
//    its user can attach a debugger or read and write its memory; /proc shows
//    its files to root alone. The sanitizer builds keep this: LeakSanitizer
//    makes the process dumpable again by itself for its check at the exit,
//    the one moment it traces its own threads;
// 2. the variables through which the loader, Qt or a library Qt brings in
//    (GTK, GIO, GStreamer, OpenSSL, glibc's character set conversion, the
//    graphics drivers) load code from a folder named by the caller are
//    cleared, every LD_* among them; what only chooses among installed plugins
//    stays (QT_QPA_PLATFORM, QT_QPA_PLATFORMTHEME, QT_STYLE_OVERRIDE,
//    QT_IM_MODULE);
// 3. the command line loses `-platformpluginpath FOLDER`, Qt's own way to
//    load the platform plugin from a folder;
// 4. Qt's library paths become its installed plugin folder alone
//    (QLibraryInfo::PluginsPath), set before the application object exists.
//    Making that object adds the program's own folder back (Qt replays the
//    paths set before onto the ones it computes then), so main() sets them
//    once more right after; meanwhile the platform plugin may come from the
//    program's folder too, which is root's wherever the helper serves it.
//
// Code the loader already brought in before main() (LD_PRELOAD, LD_AUDIT,
// LD_LIBRARY_PATH at the start) stays: the helper refuses such a process.

#include <string>
#include <vector>

namespace qv::app {

// The variables cleared besides every LD_* one.
inline constexpr const char* kCodeLoadingVariables[] = {
    "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS", "QML_IMPORT_PATH", "QML2_IMPORT_PATH",
    "GTK_MODULES", "GTK3_MODULES", "GTK_PATH", "GTK_EXE_PREFIX", "GTK_IM_MODULE_FILE", "GIO_EXTRA_MODULES",
    "GIO_MODULE_DIR", "GDK_PIXBUF_MODULE_FILE", "GDK_PIXBUF_MODULEDIR", "GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0",
    "GST_PLUGIN_SYSTEM_PATH", "GST_PLUGIN_SYSTEM_PATH_1_0", "GCONV_PATH", "OPENSSL_CONF", "OPENSSL_MODULES",
    "OPENSSL_ENGINES", "LIBGL_DRIVERS_PATH", "GBM_BACKENDS_PATH", "__EGL_VENDOR_LIBRARY_DIRS",
    "__EGL_VENDOR_LIBRARY_FILENAMES", "VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES", "VK_LAYER_PATH",
    "VK_ADD_LAYER_PATH", "ALSA_CONFIG_PATH", "SASL_PATH"};

// Steps 1, 2 and 4 above.
void sealApplicationProcess();

// Step 4 alone, again once the application object exists.
void useInstalledPluginsOnly();

// Step 3: `arguments` is main()'s argument vector, without its closing null.
void dropPluginFolderArguments(std::vector<char*>& arguments);

// The names among the variables above still set in this process.
std::vector<std::string> codeLoadingVariablesLeft();

} // namespace qv::app
