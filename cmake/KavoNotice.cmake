# kavo_loaded_by_libraries(<modules variable> <programs variable>)
# What the libraries under the program load or start while it runs, beyond what the loader
# loads for it, for the open-source notice: each rule takes every such file this machine has
# installed, whichever of them a run picks. The folders are read again at each build.
function(kavo_loaded_by_libraries modules_variable programs_variable)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  set(libraries ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBS})
  # Qt's plugins of the types its libraries load by themselves: the window system's (X11,
  # Wayland or one the user names), with its themes, input methods and GL integrations, then
  # image formats, icons, TLS and the multimedia backends.
  set(patterns)
  foreach(type IN ITEMS platforms platformthemes platforminputcontexts xcbglintegrations
      egldeviceintegrations wayland-decoration-client wayland-graphics-integration-client
      wayland-shell-integration imageformats iconengines tls multimedia)
    list(APPEND patterns ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${type}/*.so)
  endforeach()
  list(APPEND patterns
    # libglvnd's GL vendors (libGLX_<vendor>, libEGL_<vendor>) and Mesa's drivers (GL's and
    # video decoding's).
    ${libraries}/libGLX_*.so.0 ${libraries}/libEGL_*.so.0 ${libraries}/dri/*.so
    # What libraries load by these names: Qt's X11 plugin its cursors; NSS, under the web
    # engine, its softoken, the softoken's cipher library and the built-in roots.
    ${libraries}/libXcursor.so.1
    ${libraries}/libsoftokn3.so ${libraries}/libfreeblpriv3.so ${libraries}/libnssckbi.so
    # GStreamer, under Qt's multimedia, loads its plugins from its folder.
    ${libraries}/gstreamer-1.0/*.so)
  file(GLOB modules CONFIGURE_DEPENDS ${patterns})
  # The web engine's helper process, and GStreamer's, which reads its plugins.
  file(GLOB programs CONFIGURE_DEPENDS
    ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS}/QtWebEngineProcess
    ${libraries}/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner)
  set(${modules_variable} ${modules} PARENT_SCOPE)
  set(${programs_variable} ${programs} PARENT_SCOPE)
endfunction()
