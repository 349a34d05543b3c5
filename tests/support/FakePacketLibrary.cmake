# FakePacketLibrary and the hooks that install it for the whole process (the support library's copy
# inside libNEPISUPP.so included). The test programs and the fuzz targets both link it.
add_library(nep_packetlib_fake STATIC ${CMAKE_CURRENT_LIST_DIR}/FakePacketLibrary.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/PlatformOverride.cpp)
target_include_directories(nep_packetlib_fake PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(nep_packetlib_fake PUBLIC nep_packetlib nep_platform_base)
