import { useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useAppContext } from '../app/context';
import { pageApi } from '../host/pageApi';
import type { ChannelHit } from '../host/types';
import { T } from '../texts';
import { Spinner, type PageMessage } from '../ui/elements';
import { SearchIcon } from '../ui/icons';

export const SEARCH_MAX_LENGTH = 50;

type Props = {
  placeholder: string;
  /** (null, message) when a search starts or fails; (list, message or null) when the latest one answers. */
  onResults: (results: ChannelHit[] | null, message: PageMessage) => void;
};

/** The search field with its button. Only the newest search reaches the page, whatever order answers come in. */
export function SearchForm({ placeholder, onResults }: Props) {
  const { fail } = useAppContext();
  const [fieldText, setFieldText] = useState('');
  const [busy, setBusy] = useState(false);
  const searchSeq = useRef(0);

  const submit = async (event: FormEvent | KeyboardEvent) => {
    event.preventDefault();
    const query = fieldText.trim();
    if (!query) return;
    const n = ++searchSeq.current;
    setBusy(true);
    onResults(null, { kind: 'muted', text: T.search.searching });
    try {
      const results = await pageApi.search(query);
      if (n !== searchSeq.current) return;
      onResults(results, results.length ? null : { kind: 'muted', text: T.search.noResults });
    } catch (rejection) {
      // A superseded search's failure is dropped before fail, so its late "unauthorized" signs nobody out.
      if (n !== searchSeq.current) return;
      onResults(null, { kind: 'error', text: fail(rejection) });
    } finally {
      if (n === searchSeq.current) setBusy(false);
    }
  };

  return (
    <form className="search-box" role="search" onSubmit={(e) => void submit(e)}>
      <SearchIcon />
      <input
        type="search"
        maxLength={SEARCH_MAX_LENGTH}
        placeholder={placeholder}
        aria-label={placeholder}
        autoFocus
        enterKeyHint="search"
        value={fieldText}
        onChange={(e) => setFieldText(e.target.value)}
        // Enter searches even while the button is disabled by a running search (a disabled default
        // button would block the form's own Enter); never while an input method is composing.
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.nativeEvent.isComposing) void submit(e);
        }}
      />
      <button type="submit" className="btn btn-primary" disabled={busy || !fieldText.trim()}>
        {busy ? <Spinner small /> : T.search.button}
      </button>
    </form>
  );
}
