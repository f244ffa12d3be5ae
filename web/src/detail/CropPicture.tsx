import { CropEditor } from '../crop/CropEditor';
import type { Selection } from '../crop/geometry';
import type { Crop } from '../host/types';
import { T } from '../texts';
import { MessageLine, Spinner, type PageMessage } from '../ui/elements';

type Props = {
  loading: boolean;
  src: string | null;
  notice: PageMessage;
  saved: Crop | null;
  editing: boolean;
  selection: Selection | null;
  onSelection: (selection: Selection) => void;
  aspect: number;
  onAspect: (aspect: number) => void;
};

/** The still with its editor, a spinner while the live state loads, or why there is no still. */
export function CropPicture({ loading, src, notice, saved, editing, selection, onSelection, aspect, onAspect }: Props) {
  if (loading) {
    return (
      <div className="thumb-empty">
        <Spinner />
      </div>
    );
  }
  if (src) {
    return (
      <CropEditor
        src={src}
        saved={saved}
        editing={editing}
        rect={selection}
        onRect={onSelection}
        aspect={aspect}
        onAspect={onAspect}
      />
    );
  }
  return (
    <div className="thumb-empty">
      <MessageLine msg={notice ?? { kind: 'muted', text: T.crop.noStill }} />
    </div>
  );
}
