# The P3D scene schema: the .proto files of kslib/src/core/p3d/ compiled by protoc at build time.
#
# ks_p3d_schema(<out-var> <src-root> <gen-root>) generates <gen-root>/core/p3d/<name>.pb.h/.cc
# for every <src-root>/core/p3d/<name>.proto and puts the .pb.cc paths in <out-var>. The
# schema files import each other as "core/p3d/<name>.proto", so the generated code includes
# "core/p3d/<name>.pb.h": <gen-root> is the include folder that makes those names resolve.
function(ks_p3d_schema out_var src_root gen_root)
  file(GLOB protos CONFIGURE_DEPENDS ${src_root}/core/p3d/*.proto)
  file(MAKE_DIRECTORY ${gen_root}/core/p3d)
  set(sources)
  foreach(proto ${protos})
    get_filename_component(stem ${proto} NAME_WE)
    set(cc ${gen_root}/core/p3d/${stem}.pb.cc)
    set(h ${gen_root}/core/p3d/${stem}.pb.h)
    # Every file depends on all schema files: an import changes what its importers generate.
    add_custom_command(OUTPUT ${cc} ${h}
      COMMAND protobuf::protoc --proto_path=${src_root} --cpp_out=${gen_root} core/p3d/${stem}.proto
      DEPENDS ${protos} protobuf::protoc
      COMMENT "Generating the P3D schema code of ${stem}.proto"
      VERBATIM)
    list(APPEND sources ${cc})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
