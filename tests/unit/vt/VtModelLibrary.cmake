# The terminal's screen model alone (no widget code), for the model's tests, fuzzer and bench:
# they build and run while the widget half of the folder is being changed.
if(NOT TARGET tessaly_vt_model)
    set(vt_dir ${CMAKE_SOURCE_DIR}/src/components/vt)
    add_library(tessaly_vt_model STATIC
        ${vt_dir}/VtModel.cpp ${vt_dir}/VtScreenRing.cpp ${vt_dir}/VtFastPath.cpp ${vt_dir}/VtText.cpp
        ${vt_dir}/VtInputGuard.cpp ${vt_dir}/VtFastWriter.cpp ${vt_dir}/VtHandOver.cpp)
    tessaly_warnings(tessaly_vt_model)
    target_link_libraries(tessaly_vt_model PUBLIC Qt6::Core PRIVATE PkgConfig::VTERM)
endif()
