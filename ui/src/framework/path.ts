import { invoke } from "./core";

export function homeDir(): Promise<string> {
  return invoke("framework:home_dir");
}
