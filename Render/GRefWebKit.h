/*
 * Lets GRef hold the GTK, GDK, WebKit and JavaScriptCore objects listed here, by naming for each
 * how its references are counted. A type missing from the list needs its own line before GRef can
 * manage it through this header.
 */
#pragma once
// GRef traits for the toolkit and web-engine types that the glue code holds.

#include "Support/GRef.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace orza {

ORZA_GOBJECT_TRAITS(GtkWidget);
ORZA_GOBJECT_TRAITS(GtkWindow);
ORZA_GOBJECT_TRAITS(GtkApplication);
ORZA_GOBJECT_TRAITS(GtkRecentManager);
ORZA_GOBJECT_TRAITS(GtkFileFilter);
ORZA_GOBJECT_TRAITS(GtkCssProvider);
ORZA_GOBJECT_TRAITS(GtkPrintSettings);
ORZA_GOBJECT_TRAITS(GtkPageSetup);
ORZA_GOBJECT_TRAITS(GtkBuilder);
ORZA_GOBJECT_TRAITS(GtkFileChooserNative);
ORZA_GOBJECT_TRAITS(GdkTexture);
ORZA_GOBJECT_TRAITS(GdkMonitor);
ORZA_GOBJECT_TRAITS(GdkAppLaunchContext);
ORZA_GOBJECT_TRAITS(WebKitWebView);
ORZA_GOBJECT_TRAITS(WebKitWebContext);
ORZA_GOBJECT_TRAITS(WebKitUserContentManager);
ORZA_GOBJECT_TRAITS(WebKitSettings);
ORZA_GOBJECT_TRAITS(WebKitURISchemeRequest);
ORZA_GOBJECT_TRAITS(WebKitURISchemeResponse);
ORZA_GOBJECT_TRAITS(WebKitPrintOperation);
ORZA_GOBJECT_TRAITS(WebKitNetworkSession);
ORZA_GOBJECT_TRAITS(JSCValue);
ORZA_GOBJECT_TRAITS(WebKitContextMenu);
ORZA_GOBJECT_TRAITS(WebKitHitTestResult);
// These two are boxed types, not GObjects, so g_object_ref does not work on them and each names
// its own ref and unref functions.
ORZA_BOXED_TRAITS(WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref);
ORZA_BOXED_TRAITS(WebKitUserStyleSheet, webkit_user_style_sheet_ref, webkit_user_style_sheet_unref);

} // namespace orza
